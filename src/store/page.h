// The page store's record and operations, in four rooms: the record with
// its access rules (page_record.h), the text files (page_files.h), the
// properties file and the edit token (page_meta.h), and saving, deleting
// and the deleted pages (page_save.h).
#pragma once

#include "store/page_files.h"
#include "store/page_meta.h"
#include "store/page_record.h"
#include "store/page_save.h"
