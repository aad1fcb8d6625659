// The program's own sources, compiled into the test so that the scanner and the driver's
// functions can be called directly (the program itself is only an executable).
#include "cli/commandline.cpp"
#include "cli/driver.cpp"
