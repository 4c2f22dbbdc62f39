#pragma once

// Which items have an application, kept as hashes of their ids: most listed items have none, and
// for those the list's notes need no query. A hash shared by two ids only costs a query.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace history {

class Connection;

class AppliedItems {
public:
    // Forgets what it knew and reads every application anew (the caller holds the reader's lock).
    bool Load(Connection& reader);
    // Reads the applications added since the last call (the caller holds the reader's lock).
    bool CatchUp(Connection& reader);
    // An application this store has just written (its item id as the file holds it).
    void Note(std::string_view dbId);
    // The ids (GBK) that may have an application, each once, in their order.
    std::vector<std::string> Among(const std::vector<std::string>& ids);

private:
    std::mutex mutex_;
    std::unordered_set<std::uint64_t> hashes_;
    std::int64_t upTo_ = 0; // the last application read
};

} // namespace history
