// The program's entry: the window process for this start, after the single-instance hand-over.
#pragma once

int runVeskaraApp(int argc, char** argv);
