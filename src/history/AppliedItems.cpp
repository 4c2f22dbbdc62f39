// Which items have applications: the hashes of their ids, kept up to date with this process's
// writes and other processes' (the unattended run beside the window), and the two questions the
// list asks of its items.

#include "history/AppliedItems.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "history/DbText.h"
#include "history/Schema.h"
#include "history/StoreCore.h"

namespace history {

namespace {

using namespace schema;

std::uint64_t IdHash(std::string_view dbId) {
    return std::hash<std::string_view>{}(dbId);
}

// Runs `fn` for each slice of at most 500 ids, with "?, ?, ..." for the slice.
template <typename Fn> void ForEachSlice(const std::vector<std::string>& ids, Fn fn) {
    constexpr std::size_t kSlice = 500;
    for (std::size_t start = 0; start < ids.size(); start += kSlice) {
        const std::size_t end = std::min(ids.size(), start + kSlice);
        std::string marks;
        for (std::size_t i = start; i < end; ++i) {
            marks += i == start ? "?" : ", ?";
        }
        if (!fn(start, end, marks)) {
            return;
        }
    }
}

std::vector<std::string> Distinct(const std::vector<std::string>& ids) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    for (const auto& id : ids) {
        if (!id.empty() && seen.insert(id).second) {
            out.push_back(id);
        }
    }
    return out;
}

// The ids (GBK) that may have an application, after reading those other processes added.
std::vector<std::string> OnlyApplied(StoreCore& core, const std::vector<std::string>& ids) {
    {
        std::lock_guard lock(core.readMutex);
        if (!core.applied.CatchUp(core.reader)) {
            core.Fail(core.reader);
        }
    }
    return core.applied.Among(ids);
}

} // namespace

bool AppliedItems::Load(Connection& reader) {
    {
        std::lock_guard lock(mutex_);
        hashes_.clear();
        upTo_ = 0;
    }
    return CatchUp(reader);
}

bool AppliedItems::CatchUp(Connection& reader) {
    // Another process (the unattended run beside the window) may have added applications since:
    // those after the last one seen are read, a seek on the key that finds nothing most times.
    static const std::string sql = "SELECT " + S(kApplicationId) + ", " + kItemId + " FROM " + kApplications +
                                   " WHERE " + kApplicationId + " > ? ORDER BY " + kApplicationId;
    std::lock_guard lock(mutex_);
    Statement st(reader, sql, true);
    st.Bind(1, upTo_);
    while (st.Step()) {
        upTo_ = st.Int(0);
        hashes_.insert(IdHash(st.Text(1)));
    }
    return !st.Failed();
}

void AppliedItems::Note(std::string_view dbId) {
    std::lock_guard lock(mutex_);
    hashes_.insert(IdHash(dbId));
}

std::vector<std::string> AppliedItems::Among(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    std::lock_guard lock(mutex_);
    for (const auto& id : Distinct(ids)) {
        if (hashes_.count(IdHash(ToDb(id))) != 0) {
            out.push_back(id);
        }
    }
    return out;
}

std::unordered_map<std::string, LastApplication> HistoryStore::LastApplications(const std::vector<std::string>& ids) {
    std::unordered_map<std::string, LastApplication> out;
    if (!Enabled()) {
        return out;
    }
    const std::vector<std::string> wanted = OnlyApplied(*core_, ids);
    if (wanted.empty()) {
        return out;
    }
    static const std::string sql = "SELECT " + S(kOutcome) + ", " + kTime + " FROM " + kApplications + " WHERE " +
                                   kItemId + " = ? ORDER BY " + kApplicationId + " DESC LIMIT 1";
    std::lock_guard lock(core_->readMutex);
    // One read transaction for the page's few items, each a seek on the item index.
    if (!RunKept(core_->reader, "BEGIN")) {
        core_->Fail(core_->reader);
        return out;
    }
    {
        Statement st(core_->reader, sql, true);
        for (const auto& id : wanted) {
            st.Bind(1, ToDb(id));
            if (st.Step()) {
                out[id] = LastApplication{st.Int(1), FromDb(st.Text(0))};
            }
            if (st.Failed()) {
                core_->Fail(core_->reader);
                break;
            }
            st.Reset();
        }
    }
    RunKept(core_->reader, "COMMIT");
    return out;
}

std::unordered_set<std::string> HistoryStore::EverAccepted(const std::vector<std::string>& ids) {
    std::unordered_set<std::string> out;
    if (!Enabled()) {
        return out;
    }
    const std::vector<std::string> wanted = OnlyApplied(*core_, ids);
    const std::string success = ToDb("申请成功");
    const std::string duplicate = ToDb("重复申请");
    std::lock_guard lock(core_->readMutex);
    ForEachSlice(wanted, [&](std::size_t start, std::size_t end, const std::string& marks) {
        Statement st(core_->reader, "SELECT DISTINCT " + S(kItemId) + " FROM " + kApplications + " WHERE " + kItemId +
                                        " IN (" + marks + ") AND " + kOutcome + " IN (?, ?)");
        int index = 1;
        for (std::size_t i = start; i < end; ++i) {
            st.Bind(index++, ToDb(wanted[i]));
        }
        st.Bind(index++, success);
        st.Bind(index, duplicate);
        while (st.Step()) {
            out.insert(FromDb(st.Text(0)));
        }
        return st.Failed() ? core_->Fail(core_->reader) : true;
    });
    return out;
}

} // namespace history
