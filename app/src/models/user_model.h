// The signed-in user of the window's global bundle; filled by the account's own work.
#pragma once

class UserModel {};
