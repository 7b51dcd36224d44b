// Keeps the library non-empty until its first area lands.
