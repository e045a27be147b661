#include "media/pcm.h"

#include "common/cp932.h"

namespace kova {

MediaError::MediaError(std::string detail)
    : Error(cp932::FromUtf8(kBadSoundData).value_or(kBadSoundData)), detail_(std::move(detail)) {}

}  // namespace kova
