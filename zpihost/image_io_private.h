// What the image readers and writers share: the imaging factory and COM
// clean-up.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include "image_io.h"

extern IWICImagingFactory* imagingFactory;

template <typename T>
void ReleaseCom(T** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

// The WIC container of a format; null for kFormatNone.
const GUID* ContainerOfFormat(ImageFormat format);
ImageFormat FormatOfContainer(const GUID& container);
