#include "SimpleImageLoader.h"

namespace zomra {

SimpleImageLoader::~SimpleImageLoader() = default;

bool SimpleImageLoader::write(const GrayImage&)
{
    return false;
}

} // namespace zomra
