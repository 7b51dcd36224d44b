// The device groups of the window's global bundle; filled by the address book's own work.
#pragma once

class GroupModel {};
