#include "APP/Entry.h"

namespace velmora {

int RunEntry(int argc, char** argv) { return 0; }

} // namespace velmora
