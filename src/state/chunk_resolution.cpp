/*
 * Maps stored chunk identifiers to parameter records and handles the CRC-Dictionary extension
 * block. ChunkIdentifierIndex is built once from a ParameterRegistry, and isBuiltFor tells a
 * caller whether the registry's record and alias counts still match. Stored words are looked up by
 * hash, and stored texts by name, with aliases tried before ids and long names. On save,
 * selectedItemNames feeds writeDictionaryBlock. On load, parseDictionaryBlock collects the names,
 * and buildMissingDependencyMessage matches the hashes that resolved to nothing against them;
 * reportMissingDependencies shows the result in a message box.
 */
#include "state/chunk_resolution.h"

#include <cmath>
#include <unordered_set>

#include "state/chunk_bytes.h"

#include "util/message_box.h"

namespace {

// The trailer follows the newline of the last matched name, so its leading newline leaves a blank
// line before it.
constexpr char kMissingTrailer[] = "\nabove external dependencies for\nthis patch could not be found";

}  // namespace

ChunkIdentifierIndex::ChunkIdentifierIndex(const ParameterRegistry& registry)
    : recordCount(registry.records.size()), aliasCount(registry.aliases.size()) {
    byCrc.reserve(recordCount);
    // The reserve is twice the record count because a record adds a second name entry when its
    // long name differs from its id.
    byName.reserve(2 * recordCount);
    // From the last to the first, so that every list holds the order of a backward scan.
    for (int32_t i = registry.size() - 1; i >= 0; --i) {
        const ParameterRecord& record = registry[i];
        byCrc[record.idCrc].push_back(i);
        byName[record.id].push_back(i);
        // When the long name equals the id, the record is listed once under that key, so a name
        // lookup never returns the same record twice.
        if (record.name != record.id) byName[record.name].push_back(i);
    }
    // The `a-- > 0` loop visits size-1 down to 0 without wrapping the unsigned counter, and keeps
    // aliases last-registered first, like the records.
    for (size_t a = registry.aliases.size(); a-- > 0;) {
        const ParamAlias& alias = registry.aliases[a];
        byAlias[alias.oldName].push_back(AliasTarget{alias.target, alias.converter});
    }
}

// When no record hashes to word, the result is an empty ChunkTarget, which callers detect with
// empty().
ChunkTarget ChunkIdentifierIndex::resolveIdentifierByCrc(uint32_t word) const {
    ChunkTarget target;
    const auto found = byCrc.find(word);
    if (found != byCrc.end())
        for (int32_t index : found->second) target.add(index, nullptr);
    return target;
}

ChunkTarget ChunkIdentifierIndex::resolveIdentifierByName(std::string_view name) const {
    ChunkTarget target;
    const std::string key(name);
    // An alias shadows a record of the same id or name: once any alias matches, the record table
    // is not consulted.
    const auto alias = byAlias.find(key);
    if (alias != byAlias.end()) {
        for (const AliasTarget& t : alias->second) target.add(t.index, t.converter);
        return target;
    }
    const auto found = byName.find(key);
    if (found != byName.end())
        for (int32_t index : found->second) target.add(index, nullptr);
    return target;
}

bool ChunkIdentifierIndex::isBuiltFor(const ParameterRegistry& registry) const {
    // Only counts are compared, so a different registry with the same sizes also passes.
    return recordCount == registry.records.size() && aliasCount == registry.aliases.size();
}

void parseDictionaryBlock(std::vector<std::string>& dictionary, const uint8_t* start, size_t length) {
    size_t p = 0;
    // A dictionary lists item names, far fewer than a chunk's identifiers; beyond that count the rest
    // of a damaged block is ignored.
    while (p < length && dictionary.size() < kMaxChunkIdentifiers) {
        // Each text runs up to its NUL, and p then steps past that NUL. Two adjacent NULs add an
        // empty string. For example, the payload "ab\0c\0d" gives "ab" and "c", and "d" is dropped
        // because no NUL follows it.
        const int64_t nul = findNul(start + p, length - p);
        if (nul < 0) break;
        dictionary.emplace_back(reinterpret_cast<const char*>(start + p), static_cast<size_t>(nul));
        p += static_cast<size_t>(nul) + 1;
    }
}

std::vector<std::string> selectedItemNames(const ParameterRegistry& registry) {
    std::vector<std::string> names;
    for (const ParameterRecord& record : registry.records) {
        if (!record.hasItems()) continue;
        // Rounding turns a plain value of 2.6 into item 3. The range test is negated, so a NaN
        // value is skipped as well.
        const float selected = std::round(record.getPlain());
        if (!(selected >= 0.0f && selected < static_cast<float>(record.getItemCount()))) continue;
        const char* name = record.getItemName(static_cast<uint32_t>(selected));
        if (name != nullptr) names.emplace_back(name);
    }
    return names;
}

void writeDictionaryBlock(std::vector<uint8_t>& out, const std::vector<std::string>& names) {
    const size_t blockStart = out.size();
    // The tag is copied together with its NUL (15 bytes), and four zero bytes then reserve the
    // length word that is filled in at the end.
    out.insert(out.end(), kDictionaryTag, kDictionaryTag + kDictionaryTagSize);
    out.insert(out.end(), kChunkWordSize, 0);
    std::unordered_set<std::string_view> written;
    for (const std::string& name : names) {
        // The set views strings owned by `names`, which outlives it. A repeat fails to insert, so
        // only the first of equal names is written.
        if (!written.insert(name).second) continue;
        out.insert(out.end(), name.c_str(), name.c_str() + name.size() + 1);
    }
    // The payload length excludes the tag, its NUL and the length word. For the names "A" and "BC"
    // it is 2 + 3 = 5.
    const size_t payload = out.size() - blockStart - kDictionaryHeaderSize;
    writeWordBE(out.data() + blockStart + kDictionaryTagSize, static_cast<uint32_t>(payload));
}

void writeDictionaryBlock(std::vector<uint8_t>& out, const ParameterRegistry& registry) {
    writeDictionaryBlock(out, selectedItemNames(registry));
}

std::string buildMissingDependencyMessage(const std::set<uint32_t>& unresolved,
                                          const std::vector<std::string>& dictionary) {
    std::string message;
    if (unresolved.empty() || dictionary.empty()) return message;
    std::vector<uint32_t> hashes;
    hashes.reserve(dictionary.size());
    // Each name is hashed once up front instead of once per unresolved word.
    for (const std::string& name : dictionary) hashes.push_back(hashName(name));
    // The std::set yields unresolved words in ascending order. Several dictionary names sharing
    // one hash each get their own line.
    for (uint32_t word : unresolved) {
        for (size_t i = 0; i < dictionary.size(); ++i) {
            if (hashes[i] != word) continue;
            message += dictionary[i];
            message += '\n';
        }
    }
    // Without any match no trailer is added, so the result stays empty and
    // reportMissingDependencies shows nothing.
    if (!message.empty()) message += kMissingTrailer;
    return message;
}

bool reportMissingDependencies(const std::set<uint32_t>& unresolved, const std::vector<std::string>& dictionary) {
    const std::string message = buildMissingDependencyMessage(unresolved, dictionary);
    if (message.empty()) return false;
    showMessageBox(message, kMessageBoxCaption);
    return true;
}
