// Process entry of the engine binary.
#include "APP/Entry.h"

int main(int argc, char** argv) { return velmora::RunEntry(argc, argv); }
