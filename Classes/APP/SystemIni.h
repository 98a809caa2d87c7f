// Reads `system.ini` into the `ini.*` keys of CDynamicVariables.
#pragma once

namespace velmora {

class CFileFactory;

// Stores every default, then overrides each from section [WINDOWS] of system.ini when it opens
// through `files`. A missing or unreadable file leaves the defaults.
void LoadSystemIni(CFileFactory& files);

} // namespace velmora
