// The 8.3 names of a folder's entries: worked cases, the numbering of crowded folders, and random
// folders checked against a plain rendering of the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel32/ShortNames.h"
#include "machine/NoCase.h"

using win32::IsOwnShortName;
using win32::LongNameOf;
using win32::MakeShortNames;
using win32::ShortNameRule;

namespace {

// The rules written plainly, one string at a time.
namespace plain {

bool IsShortNameCharacter(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte <= 0x20) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool ValidPart(std::string_view part, size_t longest, ShortNameRule rule) {
    if (part.size() > longest) return false;
    for (char c : part) {
        if (!IsShortNameCharacter(c)) return false;
        if (rule == ShortNameRule::Fat && c >= 'a' && c <= 'z') return false;
    }
    return true;
}

bool IsValidShortName(const std::string& name, ShortNameRule rule) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) return !name.empty() && ValidPart(name, 8, rule);
    if (dot == 0 || name.find('.', dot + 1) != std::string::npos || dot + 1 == name.size()) return false;
    return ValidPart(std::string_view(name).substr(0, dot), 8, rule) &&
           ValidPart(std::string_view(name).substr(dot + 1), 3, rule);
}

bool IsOwnShortName(const std::string& name, ShortNameRule rule) {
    return name == "." || name == ".." || plain::IsValidShortName(name, rule);
}

std::string ShortNameCharacters(std::string_view part) {
    std::string kept;
    for (size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c == ' ' || c == '.') continue;
        if (static_cast<unsigned char>(c) >= 0xC0) {
            while (i + 1 < part.size() && (static_cast<unsigned char>(part[i + 1]) & 0xC0) == 0x80) ++i;
            kept.push_back('_');
            continue;
        }
        kept.push_back(IsShortNameCharacter(c) ? win32::UpperAscii(c) : '_');
    }
    return kept;
}

std::string Generate(const std::string& name, const std::set<std::string>& used,
                     std::map<std::string, unsigned>& taken) {
    size_t first = name.find_first_not_of('.');
    size_t dot = name.rfind('.');
    bool hasExtension = first != std::string::npos && dot != std::string::npos && dot > first;
    std::string base = ShortNameCharacters(std::string_view(name).substr(0, hasExtension ? dot : name.size()));
    std::string extension = hasExtension ? ShortNameCharacters(std::string_view(name).substr(dot + 1)) : "";
    if (extension.size() > 3) extension.resize(3);
    if (base.empty()) base = "_";
    unsigned& last = taken[base.substr(0, 6) + "." + extension];
    for (unsigned number = last + 1; number < 1000000; ++number) {
        std::string suffix = "~" + std::to_string(number);
        std::string candidate = base.substr(0, std::min<size_t>(6, 8 - suffix.size())) + suffix;
        if (!extension.empty()) candidate += "." + extension;
        last = number;
        if (!used.contains(candidate)) return candidate;
    }
    return {};
}

std::vector<std::string> MakeShortNames(const std::vector<std::string>& names, ShortNameRule rule) {
    std::set<std::string> used;
    for (const std::string& name : names)
        if (IsValidShortName(name, ShortNameRule::Ntfs)) used.insert(win32::ToUpperAscii(name));
    std::vector<std::string> shortNames(names.size());
    std::map<std::string, unsigned> taken;
    for (size_t i = 0; i < names.size(); ++i) {
        if (plain::IsOwnShortName(names[i], rule)) continue;
        if (IsValidShortName(names[i], ShortNameRule::Ntfs)) {
            shortNames[i] = win32::ToUpperAscii(names[i]);
            continue;
        }
        shortNames[i] = Generate(names[i], used, taken);
        used.insert(shortNames[i]);
    }
    return shortNames;
}

}  // namespace plain

struct FolderCase {
    const char* label;
    ShortNameRule rule;
    std::vector<std::string> names;
    std::vector<std::string> shortNames;
};

TEST(ShortNames, FollowTheRulesForEachKindOfName) {
    const auto ntfs = ShortNameRule::Ntfs;
    const auto fat = ShortNameRule::Fat;
    const FolderCase cases[] = {
        {"8.3 names in any case", ntfs, {"readme.txt", "SETUP.EXE", "Ab$~1", "x.y"}, {"", "", "", ""}},
        {"FAT capitalises small letters", fat, {"readme.txt", "SETUP.EXE", "Ab$~1"}, {"README.TXT", "", "AB$~1"}},
        {"too long", ntfs, {"Program Files", "page.html", "ninechars"}, {"PROGRA~1", "PAGE~1.HTM", "NINECH~1"}},
        {"blanks dropped", ntfs, {"My File.txt", " .txt", "a b"}, {"MYFILE~1.TXT", "_~1.TXT", "AB~1"}},
        {"characters a short name cannot hold", ntfs, {"a+b.c", "x=y;z", "[1]"}, {"A_B~1.C", "X_Y_Z~1", "_1_~1"}},
        {"UTF-8 counts one character each",
         ntfs,
         {"caf\xC3\xA9.txt", "\xE6\x97\xA5\xE6\x9C\xAC.doc", "\xF0\x9F\x98\x80x"},
         {"CAF_~1.TXT", "__~1.DOC", "_X~1"}},
        {"bytes that are no UTF-8 or no character",
         ntfs,
         {"a\xFF" "b", "\x80\x81.\xBF", std::string("x\0y", 3)},
         {"A_B~1", "__~1._", "X_Y~1"}},
        {"periods", ntfs, {"...", ".profile", "a.", "a..b", "...a", ".", ".."}, {"_~1", "PROFIL~1", "A~1", "A~1.B", "A~2", "", ""}},
        {"several extensions", ntfs, {"archive.tar.gz", "x.tar.bz2"}, {"ARCHIV~1.GZ", "XTAR~1.BZ2"}},
        {"an existing name is skipped", ntfs, {"Long Name.txt", "longna~1.txt"}, {"LONGNA~2.TXT", ""}},
        {"FAT keeps an existing small name", fat, {"longna~1.txt", "Long Name.txt"}, {"LONGNA~1.TXT", "LONGNA~2.TXT"}},
        {"names agreeing in six characters share numbers",
         ntfs,
         {"Report one.doc", "REPORT two.doc", "report.docx", "Report three.txt"},
         {"REPORT~1.DOC", "REPORT~2.DOC", "REPORT~3.DOC", "REPORT~1.TXT"}},
    };
    for (const FolderCase& c : cases) EXPECT_EQ(MakeShortNames(c.names, c.rule), c.shortNames) << c.label;
}

TEST(ShortNames, NumbersOfMoreDigitsKeepFewerCharacters) {
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) names.push_back("Document number " + std::to_string(i) + ".doc");
    names.push_back("DOCU~101.DOC");
    const std::vector<std::string> shortNames = MakeShortNames(names, ShortNameRule::Ntfs);
    // The hundred-and-first entry skips ~101, which the last one holds.
    const std::pair<size_t, const char*> expected[] = {
        {0, "DOCUME~1.DOC"},   {8, "DOCUME~9.DOC"},   {9, "DOCUM~10.DOC"},   {98, "DOCUM~99.DOC"},
        {99, "DOCU~100.DOC"},  {100, "DOCU~102.DOC"}, {997, "DOCU~999.DOC"}, {998, "DOC~1000.DOC"},
        {9997, "DOC~9999.DOC"}, {9998, "DO~10000.DOC"}, {9999, "DO~10001.DOC"}, {10000, ""},
    };
    for (const auto& [at, shortName] : expected) EXPECT_EQ(shortNames[at], shortName) << names[at];
    EXPECT_EQ(std::set<std::string>(shortNames.begin(), shortNames.end() - 1).size(), names.size() - 1);
}

// Names built of pieces that collide often: the same words in other cases, names of 8.3 form,
// periods, blanks, UTF-8 and bytes that are no UTF-8.
std::string RandomName(std::mt19937& random) {
    static const char* const kPieces[] = {"Long Name", "long name", "LONGNA~1", "LONGNA~2", "a",     "B",  ".",
                                          "..",        " ",         "+",        "txt",      "TXT",   "doc", "html",
                                          "\xC3\xA9",  "\xFF",      "\x80",     "~",        "12345", "x~9", "Re"};
    std::uniform_int_distribution<size_t> pieceCount(1, 5);
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::string name;
    for (size_t count = pieceCount(random); count > 0; --count) name += kPieces[piece(random)];
    return name;
}

TEST(ShortNames, AgreeWithThePlainRulesOnRandomFolders) {
    std::mt19937 random(8301);
    std::uniform_int_distribution<size_t> folderSize(0, 40);
    for (int folder = 0; folder < 3000; ++folder) {
        std::vector<std::string> names;
        for (size_t count = folderSize(random); count > 0; --count) {
            std::string name = RandomName(random);
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        for (ShortNameRule rule : {ShortNameRule::Ntfs, ShortNameRule::Fat}) {
            ASSERT_EQ(MakeShortNames(names, rule), plain::MakeShortNames(names, rule)) << "folder " << folder;
            for (const std::string& name : names)
                ASSERT_EQ(IsOwnShortName(name, rule), plain::IsOwnShortName(name, rule)) << name;
        }

        // Every generated name leads back to its entry, whatever order the folder is read in.
        std::vector<std::string> listed = names;
        std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
            win32::NoCaseLess less;
            return less(a, b) || (!less(b, a) && a < b);
        });
        const std::vector<std::string> shortNames = plain::MakeShortNames(listed, ShortNameRule::Ntfs);
        std::shuffle(names.begin(), names.end(), random);
        for (size_t i = 0; i < listed.size(); ++i) {
            if (shortNames[i].empty()) continue;
            ASSERT_EQ(LongNameOf(names, win32::ToUpperAscii(shortNames[i])), listed[i]) << shortNames[i];
            std::string small = shortNames[i];
            for (char& c : small) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            ASSERT_EQ(LongNameOf(names, small), listed[i]) << small;
        }
    }
    EXPECT_EQ(LongNameOf({"Long Name.txt"}, "LONGNA~2.TXT"), std::nullopt);
}

}  // namespace
