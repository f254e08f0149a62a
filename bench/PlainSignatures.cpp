#include "bench/PlainSignatures.h"

#include "definition/PatternSubstitution.h"

std::vector<PlainSignature> PlainFileSignatures(const FileSignatureTable& table) {
    std::vector<PlainSignature> signatures;
    for (int s = 0; s < table.SetCount; ++s) {
        const FileSignatureSet& set = table.Sets[s];
        PlainSignature signature;
        signature.minimumSize = set.MinimumSize;
        for (int e = 0; e < table.EntriesPerSet; ++e) {
            const FileSignatureEntry& entry = set.Entries[e];
            if (entry.PatternLength == 0 || entry.WindowLength == 0) break;
            PlainPattern pattern;
            pattern.fromStart = entry.AnchorFlag != 0;
            pattern.offset = entry.Offset;
            pattern.window = entry.WindowLength;
            pattern.bytes.resize(entry.PatternLength);
            pattern.wildcard.resize(entry.PatternLength);
            // The first byte is always literal, even when it is stored as the wildcard value.
            for (std::uint32_t i = 0; i < entry.PatternLength; ++i) {
                pattern.wildcard[i] = i > 0 && entry.Pattern[i] == kPatternWildcard;
                pattern.bytes[i] = pattern.wildcard[i] ? 0 : UnscrambleByte(entry.Pattern[i]);
            }
            signature.patterns.push_back(std::move(pattern));
        }
        signatures.push_back(std::move(signature));
    }
    return signatures;
}
