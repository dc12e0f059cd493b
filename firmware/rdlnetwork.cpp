// The download modes that work over the whole tree: Network, Multicast and
// Embedded Manager.
#include "firmware/rdlengine.h"

namespace firmware {

void RemoteDownload::RunTreeModes(const RdlSettings&) {}

void RemoteDownload::RetryNotCompleted() {}

}  // namespace firmware
