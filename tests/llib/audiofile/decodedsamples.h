// What outside decoders make of a sound file, as 32-bit float samples: sox (any input sox reads,
// with its arguments) and ffmpeg (the first audio stream).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <testsupport.h>

namespace outside {

inline std::vector<float> FloatsOf(const qtest::RunResult& r)
{
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<float> v(r.out.size() / 4);
    std::memcpy(v.data(), r.out.data(), v.size() * 4);
    return v;
}

// `input`: the input file, optionally preceded by sox's input options.
inline std::vector<float> BySox(std::vector<std::string> input)
{
    input.insert(input.begin(), "sox");
    input.insert(input.end(), {"-t", "f32", "-"});
    return FloatsOf(qtest::Run(input));
}

inline std::vector<float> ByFfmpeg(const std::string& path)
{
    return FloatsOf(qtest::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "f32le", "-"}));
}

}  // namespace outside
