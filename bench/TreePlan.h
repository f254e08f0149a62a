// The plan of a large tree that looks like the system drive of a Windows XP installation: its
// folders, and its files with their sizes, among them a few threat files (one per file signature)
// and near-misses that must survive a scan. The same count and seed always give the same plan, so
// the planted files can be written again after a scanner has deleted them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "definition/ThreatDefinition.h"

enum class PlannedKind { Filler, Threat, FlippedThreat, ShortThreat };

struct PlannedFile {
    std::string path;  // relative to the drive's folder, '/' between names
    std::uint64_t size = 0;
    PlannedKind kind = PlannedKind::Filler;
    int signature = 0;  // 1-based file signature of the threat and near-miss kinds
    std::uint32_t attributes = 0;  // DOS attributes: read-only 0x1, hidden 0x2, system 0x4
};

struct TreePlan {
    std::vector<std::string> folders;  // parents before their children
    std::vector<PlannedFile> files;
};

// `fileCount` files in all, of which one threat file per signature of `table` and two near-misses
// per signature (first pattern byte changed; one byte below the minimum size). As on a used
// drive, one or two files in a hundred are hidden system files or read-only, and so is every other
// threat file, as the threat hides its copies. Throws
// std::runtime_error when the count cannot hold them.
TreePlan PlanWindowsTree(std::size_t fileCount, std::uint64_t seed, const FileSignatureTable& table);
