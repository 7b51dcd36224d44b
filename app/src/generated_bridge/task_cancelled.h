// The end of a task whose owner is gone: a core reply that never came because the window's ports
// closed, or a guarded wait (LifetimeGuard) that outlived its owner.
#pragma once

// Deliberately not a std::exception: a handler that catches failures to log them and go on must
// not catch this one and go on with an owner that no longer exists. `runDetached` takes it quietly.
struct TaskCancelled {
    const char* what() const noexcept { return "task cancelled: its owner is gone"; }
};
