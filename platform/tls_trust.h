// Where the TLS library of the report deliveries finds the certificates the system trusts.
#pragma once

namespace qm::platform {

// True where the trusted certificates live in a store of the operating system's own that a TLS
// library must be told to read (Windows: a libcurl built on OpenSSL otherwise looks for a CA
// bundle file that Windows does not have); false where libcurl's built-in CA path is already
// the system's store.
bool trusted_certificates_in_os_store();

}  // namespace qm::platform
