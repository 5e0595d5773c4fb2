#pragma once

// The whole public surface of OrlexManaged.
#include <OrlexManaged/Enumerations.h>
#include <OrlexManaged/ErrorType.h>
#include <OrlexManaged/Export.h>
#include <OrlexManaged/ImageFileOptions.h>
#include <OrlexManaged/ImageViews.h>
#include <OrlexManaged/ManagedAVIRecorder.h>
#include <OrlexManaged/ManagedBusManager.h>
#include <OrlexManaged/ManagedImage.h>
#include <OrlexManaged/ManagedVelGuid.h>
#include <OrlexManaged/OrxException.h>
#include <OrlexManaged/VideoOptions.h>
