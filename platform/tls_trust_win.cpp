#include "platform/tls_trust.h"

namespace qm::platform {

// The certificate store of Windows ("ROOT"), which only the native-store option reaches.
bool trusted_certificates_in_os_store() { return true; }

}  // namespace qm::platform
