// The program's literals are compiled as GBK bytes; this guards the compiler setting.

#include <gtest/gtest.h>

#include "text/Encoding.h"

namespace {

TEST(LiteralCharset, NarrowLiteralsAreGbk) {
    const char* literals[][2] = {
        {"信息：", reinterpret_cast<const char*>(u8"信息：")},
        {"您有未及时提交的试用报告,暂时不能申请试用品!",
         reinterpret_cast<const char*>(u8"您有未及时提交的试用报告,暂时不能申请试用品!")},
        {"选择框_美容_面膜", reinterpret_cast<const char*>(u8"选择框_美容_面膜")},
    };
    for (const auto& [gbk, utf8] : literals) {
        EXPECT_EQ(std::string(gbk), text::Utf8ToGbk(utf8));
    }
}

} // namespace
