/*
 * Builds listing answers as JSON text in the shape AppendListingItems parses, so tests can make
 * pages of items without writing the text by hand. FakeItem holds one item's fields as ready-made
 * text, ItemText renders it, ListingText wraps a list of them with success and total, and
 * NumberedItems makes a run of items with distinct titles and ids.
 */
#pragma once

// Listing answers in the platform's format, for the collection tests.

#include <string>
#include <vector>

namespace testing_support {

struct FakeItem {
    std::string title;
    std::string detailUrl = "//item.example/item.htm?id=1";
    std::string id = "1";
    std::string picUrl = "//img.example/1.jpg";
    std::string requestNum = "35";
    std::string totalNum = "5";
    std::string price = "12.5";
};

// Fields are inserted as given, without escaping. The title follows its colon after a space, the
// id, counts and price are written as bare numbers, and status is always 1.
inline std::string ItemText(const FakeItem& item) {
    return "{\"title\": \"" + item.title + "\",\"itemDetailUrl\":\"" + item.detailUrl + "\",\"itemId\":" + item.id +
           ",\"picUrl\":\"" + item.picUrl + "\",\"requestNum\":" + item.requestNum + ",\"totalNum\":" + item.totalNum +
           ",\"currentPrice\":" + item.price + ",\"status\":1}";
}

inline std::string ListingText(const std::vector<FakeItem>& items) {
    std::string joined;
    for (const auto& item : items) {
        // The comma goes only between items, so one item gives no separator at all.
        joined += (joined.empty() ? "" : ",") + ItemText(item);
    }
    return "{\"success\":true,\"total\":" + std::to_string(items.size()) + ",\"data\":[" + joined + "]}";
}

// Numbering starts at 1: count 2 with prefix "t" gives titles "t1" and "t2" with ids "1" and "2",
// and every other field keeps its default.
inline std::vector<FakeItem> NumberedItems(int count, const std::string& prefix) {
    std::vector<FakeItem> items;
    for (int i = 1; i <= count; ++i) {
        FakeItem item;
        item.title = prefix + std::to_string(i);
        item.id = std::to_string(i);
        items.push_back(item);
    }
    return items;
}

} // namespace testing_support
