#pragma once

// What a collection collects: the ticked categories or the keyword, and the page count, as the
// main window's controls hold them when the collect button is pressed. Kept between runs so that
// the unattended run collects the same.

#include <string>
#include <vector>

namespace collect {

class Toolkit;

inline constexpr int kPlanPagesMin = 1;
inline constexpr int kPlanPagesMax = 10;

struct CollectPlan {
    // Numbers (1 to 111) of the ticked category boxes, in the table's order.
    std::vector<int> categories;
    bool byKeyword = false;
    std::string keyword; // GBK
    int pages = 1;

    // Nothing to collect: keyword mode without a keyword, or no category ticked.
    bool Empty() const;
};

// The controls' state (GUI thread).
CollectPlan ReadPlan(Toolkit& toolkit);
// Sets the controls so that a collection collects the plan: the listed boxes ticked, every other
// unticked, the keyword box and text, the page count brought into 1..10 (GUI thread).
void SetPlan(Toolkit& toolkit, const CollectPlan& plan);

} // namespace collect
