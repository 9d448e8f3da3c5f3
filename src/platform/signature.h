#pragma once
// Whether a program downloaded from the network may be run: it must carry a valid code
// signature whose signer is Microsoft. The check reads the held file itself (private_files.h),
// the one that is then started, never the file by its name.
//
// Windows asks its trust provider (WinVerifyTrust with the Authenticode policy, no UI, the whole
// chain checked for revocation) and then reads the signer's certificate, which must be issued
// to "Microsoft Corporation" and whose chain must end in one of Microsoft's own roots. The host
// has no code signatures: the stand-in machine keeps the SHA-256 digests of the files it counts
// as signed by Microsoft, one lowercase hex digest a line, in "trust/microsoft-signed.txt" under
// its root.
#include <expected>
#include <string>

#include "platform/private_files.h"

namespace vintrela::platform {

// Succeeds when the held `file` is signed by Microsoft and the signature holds; otherwise the
// error says why not.
std::expected<void, std::string> check_microsoft_signature(const HeldFile& file);

}  // namespace vintrela::platform
