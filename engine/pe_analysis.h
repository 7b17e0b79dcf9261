#pragma once
// The bytes of one file: entropy of its first mebibyte, writable and executable
// sections of a Windows executable, and its digital signature.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/entropy.h"
#include "engine/heuristic_result.h"
#include "engine/section_walk.h"

constexpr uint64_t kAnalysisSizeLimit = 33554432;     // 32 MiB, analysed when equal
constexpr double kVeryHighEntropy = 7.92;
constexpr double kElevatedEntropy = 7.5;

// Entropy of the file's first MiB, read in 64 KiB chunks; 0.0 when unreadable or empty.
double MeasureFileEntropy(const std::wstring& path);

// What the analysis decides from the path and the file system's word on the file,
// before a byte is read: leave the record as it starts (not a complete file, or one
// of the two trusted trees), call it heavy (over 32 MiB, once it proves openable),
// or read its bytes.
enum class AnalysisStart { Untouched, Heavy, ReadBytes };
AnalysisStart PlanAnalysis(const std::wstring& path);

// The analysis of bytes already read: the entropy of the first MiB, and the head
// (the first 2 MiB, or what of them could be read); a section table that lies
// beyond the head is not found.
HeuristicResult AnalyzeBytes(double entropy, std::string_view head);

struct FilePass;
// The analysis from its plan and a pass that read what the plan asked for (a pass
// not tried is replaced by an open test where the result depends on it). Faults are
// caught and reported here as for AnalyzeFile.
HeuristicResult AnalysisOf(const std::wstring& path, AnalysisStart start, const FilePass& pass);

// The PE and entropy analysis; never throws.
HeuristicResult AnalyzeFile(const std::wstring& path);

// True exactly when the platform's Authenticode check accepts the file.
bool HasValidSignature(const std::wstring& path);
