// Provides one C-linkage function that takes nothing and does nothing.
extern "C" void tavrix_placeholder() {}
