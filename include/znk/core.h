#pragma once

// Umbrella header: every public header of libznk_core.
#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/exception/Exception.h>
#include <znk/io/StreamPosition.h>
#include <znk/io/IDataAttachment.h>
#include <znk/io/IDataReader.h>
#include <znk/io/IDataReadStream.h>
#include <znk/io/IDataWriter.h>
#include <znk/io/IDataWriteStream.h>
#include <znk/io/IDataStream.h>
#include <znk/string/StringAlgorithm.h>
#include <znk/storage/IEnumeration.h>
#include <znk/thread/Lock.h>
#include <znk/thread/Mutex.h>
#include <znk/thread/ReadWriteMutex.h>
#include <znk/thread/Gate.h>
#include <znk/thread/Key.h>
