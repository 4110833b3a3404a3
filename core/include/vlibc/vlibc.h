// The core platform library.
#pragma once

#include <vlibc/conf.h>
#include <vlibc/cred.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/fs.h>
#include <vlibc/gluster.h>
#include <vlibc/lock.h>
#include <vlibc/proc.h>
#include <vlibc/serial.h>
#include <vlibc/servicecfg.h>
#include <vlibc/string.h>
#include <vlibc/wait.h>
