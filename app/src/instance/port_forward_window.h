// The port-forward window's screen, installed into the window seams.
#pragma once

struct WindowPages;

void installPortForwardWindow(WindowPages& pages);
