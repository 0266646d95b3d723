// CRC-32 where no faster path is built for the processor: the tables alone.
#include "rar/rar_crc.h"

uint32_t crc32_update_clmul(uint32_t crc, const uint8_t* data, size_t length)
{
    return crc32_update_tables(crc, data, length);
}

bool crc32_clmul_available()
{
    return false;
}
