// veskara-app: every window of the program starts here.
#include "instance/app_main.h"

int main(int argc, char** argv)
{
    return runVeskaraApp(argc, argv);
}
