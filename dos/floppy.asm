; A 360 KB floppy disk image of the project's own, for drive A:. Its boot
; sector asks for the resident stand-in (ask_resident.inc), says what it
; found on the screen and records it in the disk's last sector, where the
; tests read it; then the machine idles until it is switched off.
;
;   nasm -f bin floppy.asm           a FAT12 disk (with its BIOS parameter
;                                    block, FATs and root folder)
;   nasm -f bin -DNO_FS floppy.asm   a disk without a file system: the boot
;                                    sector alone, the rest zeros

        cpu     8086
        org     7C00h

SECTORS         equ     720             ; 40 cylinders, 2 heads, 9 sectors
SECTORS_PER_TRACK equ   9
HEADS           equ     2

boot:
        jmp     short code
        nop
%ifndef NO_FS
        db      'KAVENTIR'              ; the maker's name
        dw      512                     ; bytes per sector
        db      2                       ; sectors per cluster
        dw      1                       ; reserved sectors (this one)
        db      2                       ; FATs
        dw      112                     ; root folder entries
        dw      SECTORS
        db      0FDh                    ; media: 360 KB double-sided
        dw      2                       ; sectors per FAT
        dw      SECTORS_PER_TRACK
        dw      HEADS
        dd      0                       ; hidden sectors
        dd      0                       ; sectors, when over 65535
        db      0                       ; drive number
        db      0
        db      29h                     ; the next three fields are there
        dd      20260101h               ; serial number
        db      'KAVENTIR   '           ; volume label
        db      'FAT12   '
%endif

code:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        cld
        mov     [boot_drive], dl

        mov     si, answered_text
        call    ask_resident
        jnc     .found
        mov     si, silent_text
.found:
        ; The text into the record sector's buffer, zeros after it, and
        ; onto the screen.
        mov     di, record
        mov     cx, 256
        xor     ax, ax
        rep     stosw
        mov     di, record
        push    si
.copy:
        lodsb
        stosb
        or      al, al
        jnz     .copy
        pop     si
.say:
        lodsb
        or      al, al
        jz      .write
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        jmp     short .say
.write:
        mov     ax, 0301h               ; write one sector
        mov     bx, record
        mov     cx, (SECTORS / SECTORS_PER_TRACK / HEADS - 1) << 8 | SECTORS_PER_TRACK
        mov     dh, HEADS - 1
        mov     dl, [boot_drive]
        int     13h
        ; A read of the first sector after it: an emulator that keeps its
        ; image file behind a write buffer hands the write to the file at
        ; the seek this read needs (DOSBox does), so the record is there
        ; while the machine still runs.
        mov     ax, 0201h
        mov     bx, record
        mov     cx, 0001h
        xor     dh, dh
        mov     dl, [boot_drive]
        int     13h
.idle:
        sti
        hlt
        jmp     short .idle

%include "ask_resident.inc"

answered_text   db 'Booted from drive A: the resident stand-in answered, its clock ticking.', 13, 10, 0
silent_text     db 'Booted from drive A: no resident stand-in answered.', 13, 10, 0
boot_drive      db 0

        times   510 - ($ - $$) db 0
        dw      0AA55h

record          equ     7E00h           ; a buffer behind the boot sector

%ifndef NO_FS
        ; Two FATs (the media byte and an end mark, then free clusters),
        ; then the empty root folder.
        db      0FDh, 0FFh, 0FFh
        times   512 * 2 - 3 db 0
        db      0FDh, 0FFh, 0FFh
        times   512 * 2 - 3 db 0
%endif
        times   SECTORS * 512 - ($ - $$) db 0
