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
#include <OrlexManaged/ManagedImageStatistics.h>
#include <OrlexManaged/ManagedTopologyNode.h>
#include <OrlexManaged/ManagedUtilities.h>
#include <OrlexManaged/ManagedVelGuid.h>
#include <OrlexManaged/OrxException.h>
#include <OrlexManaged/VideoOptions.h>
// Records and address types
#include <OrlexManaged/CameraInfo.h>
#include <OrlexManaged/ControlRecords.h>
#include <OrlexManaged/FormatRecords.h>
#include <OrlexManaged/GigERecords.h>
#include <OrlexManaged/IPAddress.h>
#include <OrlexManaged/MetadataRecords.h>
#include <OrlexManaged/PhysicalAddress.h>
#include <OrlexManaged/SystemRecords.h>
// Cameras
#include <OrlexManaged/ManagedCamera.h>
#include <OrlexManaged/ManagedCameraBase.h>
#include <OrlexManaged/ManagedEventOptions.h>
#include <OrlexManaged/ManagedGigECamera.h>
