#include "launch/launch.h"

#include "console/system_services.h"

const char* const markerTimeOfDay = "00:00:00";
std::string markerTimeText;

void writeEmulatorConfiguration(const Settings&) {}
void launchEmulator(const Settings&) { SystemServices::endProgram(); }
