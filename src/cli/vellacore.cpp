// Entry point of the vellacore program; everything it does lives in RunVellacore.
#include "cli/driver.h"

int main(int argc, char** argv) { return vellacore::RunVellacore(argc, argv); }
