// Whether the process runs with administrator rights (the shell's IsUserAnAdmin).
#pragma once

namespace vesk::platform {

// Here: the effective user is root.
bool is_elevated();

} // namespace vesk::platform
