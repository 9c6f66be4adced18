// ctest-labels: platform
// The job-file reader of the per-user service registry on arbitrary text.
#include <platform/launchd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    platform::launchd::Job job;
    if (platform::launchd::ParseJob(text, job)) {
        // What was read writes back to text that reads as the same job.
        platform::launchd::Job again;
        if (!platform::launchd::ParseJob(platform::launchd::FormatJob(job), again) || !(again == job))
            __builtin_trap();
    }
    return 0;
}
