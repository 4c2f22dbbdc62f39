// Text layer figures: delimiter extraction over large GBK texts (time should grow with the size),
// the double-byte-aware search against std::string_view::find on the same bytes, and reference
// decoding of a long title.
//
// Both text sizes rotate over copies that add up to 16 MB, so the 1 MB figure is not flattered by
// a second-level cache (1 MB here) that the 16 MB text cannot fit.

#include "text/DecodeCharRefs.h"
#include "text/GbkText.h"
#include "text/TextBetween.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1 << 20;
constexpr char kTail[] = "<title>试用商品 Trial Item 标题</title>{a}{b 中文}{c}";

// Mixed GB2312 characters and ASCII words, free of the delimiters used below, with the delimited
// part near the end.
const std::string& MixedText(std::size_t size) {
    static std::map<std::size_t, std::string> texts;
    std::string& text = texts[size];
    if (!text.empty()) {
        return text;
    }
    std::mt19937 random(42);
    text.reserve(size);
    const std::size_t body = size - sizeof kTail + 1;
    while (text.size() + 2 < body) {
        if (random() % 3 == 0) {
            for (int n = 1 + random() % 8; n > 0 && text.size() < body; --n) {
                text += static_cast<char>('a' + random() % 26);
            }
            text += ' ';
        } else {
            for (int n = 1 + random() % 6; n > 0 && text.size() + 2 < body; --n) {
                text += static_cast<char>(0xB0 + random() % 0x48);
                text += static_cast<char>(0xA1 + random() % 0x5E);
            }
        }
    }
    text.resize(body, ' ');
    text += kTail;
    return text;
}

// Blocks all through the text: one "{...}" of mixed text every ~200 bytes.
const std::string& BlockText(std::size_t size) {
    static std::map<std::size_t, std::string> texts;
    std::string& text = texts[size];
    if (text.empty()) {
        const std::string& mixed = MixedText(size);
        text.reserve(size + size / 100);
        for (std::size_t i = 0; i + 200 <= mixed.size(); i += 200) {
            text += '{';
            text.append(mixed, i + 1, 198);
            text += '}';
        }
        // A block must not end on a lone lead byte that would swallow the brace.
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] == '}' && static_cast<unsigned char>(text[i - 1]) >= 0x81) {
                text[i - 1] = 'x';
            }
        }
    }
    return text;
}

// Copies of a text adding up to 16 MB, each its own allocation.
const std::vector<std::string>& Rotation(const std::string& text) {
    static std::map<const std::string*, std::vector<std::string>> rotations;
    std::vector<std::string>& copies = rotations[&text];
    if (copies.empty()) {
        copies.assign(std::max<std::size_t>(1, 16 * kMiB / text.size()), text);
    }
    return copies;
}

void SetBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_TextBetween(benchmark::State& state) {
    const auto& texts = Rotation(MixedText(state.range(0) * kMiB));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::TextBetween(texts[i++ % texts.size()], "<title>", "</title>"));
    }
    SetBytes(state, texts[0].size());
}

void BM_TextBetweenIgnoreCase(benchmark::State& state) {
    const auto& texts = Rotation(MixedText(state.range(0) * kMiB));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::TextBetween(texts[i++ % texts.size()], "<TITLE>", "</Title>", 1, true));
    }
    SetBytes(state, texts[0].size());
}

void BM_SplitBlocksNearEnd(benchmark::State& state) {
    const auto& texts = Rotation(MixedText(state.range(0) * kMiB));
    std::vector<std::string> blocks;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::SplitBlocks(texts[i++ % texts.size()], "{", "}", blocks));
    }
    SetBytes(state, texts[0].size());
}

void BM_SplitBlocksThroughout(benchmark::State& state) {
    const auto& texts = Rotation(BlockText(state.range(0) * kMiB));
    std::vector<std::string> blocks;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::SplitBlocks(texts[i++ % texts.size()], "{", "}", blocks));
    }
    state.counters["blocks"] = static_cast<double>(blocks.size());
    SetBytes(state, texts[0].size());
}

// The same needle through the double-byte-aware search and through std::string_view::find.
template <bool Gbk> void SearchNeedle(benchmark::State& state, const char* needle) {
    const auto& texts = Rotation(MixedText(state.range(0) * kMiB));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i++ % texts.size()];
        if constexpr (Gbk) {
            benchmark::DoNotOptimize(text::Find(text, needle));
        } else {
            benchmark::DoNotOptimize(std::string_view(text).find(needle));
        }
    }
    SetBytes(state, texts[0].size());
}

void BM_FindAscii_Gbk(benchmark::State& state) {
    SearchNeedle<true>(state, "</title>");
}
void BM_FindAscii_StringView(benchmark::State& state) {
    SearchNeedle<false>(state, "</title>");
}
void BM_FindChinese_Gbk(benchmark::State& state) {
    SearchNeedle<true>(state, "标题");
}
void BM_FindChinese_StringView(benchmark::State& state) {
    SearchNeedle<false>(state, "标题");
}

void BM_DecodeCharRefs(benchmark::State& state) {
    std::mt19937 random(5);
    std::string title;
    while (title.size() < static_cast<std::size_t>(state.range(0)) * 1024) {
        title += "&#" + std::to_string(19968 + random() % (40869 - 19968)) + ";";
        if (random() % 4 == 0) {
            title += random() % 2 ? "&#65;" : "新品 ";
        }
    }
    for (auto _ : state) {
        std::string copy = title;
        benchmark::DoNotOptimize(text::DecodeCharRefs(copy));
    }
    SetBytes(state, title.size());
}

// A listing title as the collection meets it, one call per item.
void BM_DecodeCharRefsShortTitle(benchmark::State& state) {
    const std::string title = "韩国进口&#38754;&#33180;补水保湿 10片装 &#8220;新品&#8221;";
    for (auto _ : state) {
        std::string copy = title;
        benchmark::DoNotOptimize(text::DecodeCharRefs(copy));
    }
}

} // namespace

BENCHMARK(BM_TextBetween)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextBetweenIgnoreCase)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitBlocksNearEnd)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitBlocksThroughout)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAscii_Gbk)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAscii_StringView)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindChinese_Gbk)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindChinese_StringView)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCharRefs)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCharRefsShortTitle)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
