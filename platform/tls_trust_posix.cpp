#include "platform/tls_trust.h"

namespace qm::platform {

// The distribution's CA bundle is the path libcurl was built with.
bool trusted_certificates_in_os_store() { return false; }

}  // namespace qm::platform
