#include "reconstruction/file_io.h"
#include "reconstruction/reconstruct.h"

#include <filesystem>
#include <memory>

namespace mordwyn::reconstruction {

Result<Stats> reconstruct(const std::string& inputPath, const std::string& outputPath, const Options& options,
                          const RebuildSeams& seams) {
  MORDWYN_ASSIGN_OR_RETURN(const ByteBuffer input, readWholeFile(inputPath));
  MORDWYN_ASSIGN_OR_RETURN(RebuiltFile rebuilt, prepareRebuild(input, options, KindAny, seams));
  const std::filesystem::path output(std::u8string(outputPath.begin(), outputPath.end()));
  const std::u8string parent = output.parent_path().u8string();
  if (!parent.empty()) MORDWYN_TRY(makeDirectories(std::string(parent.begin(), parent.end())));
  // One buffer, written once and never cleared first. An existing file is
  // replaced only by a complete one, so a failure never destroys it, even
  // when the output is the input itself.
  const std::size_t size = rebuilt.size();
  const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  rebuilt.writeTo(bytes.get());
  MORDWYN_TRY(writeOutputFile(outputPath, ByteView(bytes.get(), size)));
  return std::move(rebuilt.statistics());
}

}  // namespace mordwyn::reconstruction
