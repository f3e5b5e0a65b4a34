// The manifest audit: checks package folders against the plug-ins this
// build registers, since a registered plug-in that no manifest declares can
// never run. The program's "--audit-mod-plugins" mode prints its report.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct ManifestAuditResult {
    std::vector<std::string> undeclared;  // registered ids no manifest declares, in id order
    std::vector<std::string> declared;    // ids the manifests declare, once each, byte order
    std::vector<std::string> errors;      // one line per unreadable manifest or folder, in the order met
    size_t manifests = 0;                 // manifests read successfully
};

// Reads every regular file named exactly "manifest.toml" below each folder
// (links to folders are not followed) and collects their [[plugin]] ids. A
// path that is not a folder gives "<folder>: not a directory"; a failed
// read "<manifest>: <read's error>"; a failed walk "<folder>: <reason>",
// which ends that folder. Changes nothing.
ManifestAuditResult manifest_audit_plugins(const std::vector<std::string>& folders);
