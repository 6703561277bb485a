; The bootstrap that DOSBox lacks, as a resident .COM program. On a PC,
; INT 19h reads the first sector of the disk in drive A: to 0000:7C00 and
; jumps there with DL = 0, the drive it booted from; DOSBox's INT 19h
; switches the machine off instead. Started before the emulator, this
; program takes INT 19h over, so that the emulator's reboot boots the
; application's disk with the emulator still resident.
;
; A disk that cannot be read, or whose first sector does not end in the
; boot mark 55h AAh, is no boot disk: a line says so and, after a key, the
; previous INT 19h runs (DOSBox's, which ends the session).

        cpu     8086
        org     100h

start:
        jmp     install

previous_19     dd      0

reboot:
        ; The stack of a machine being booted, below the boot sector.
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        mov     es, ax
        ; Three tries, the drive reset between them, as the BIOS does for a
        ; floppy whose motor was still starting.
        mov     di, 3
.read:
        mov     ax, 0201h               ; read one sector
        mov     bx, 7C00h
        mov     cx, 0001h               ; cylinder 0, sector 1
        xor     dx, dx                  ; head 0, drive 0 (A:)
        int     13h
        jnc     .read_done
        xor     ax, ax
        xor     dx, dx
        int     13h
        dec     di
        jnz     .read
        jmp     short .no_disk
.read_done:
        cmp     word [es:7DFEh], 0AA55h
        jne     .no_disk
        xor     dx, dx
        jmp     0:7C00h
.no_disk:
        push    cs
        pop     ds
        mov     si, no_disk_text
.say:
        lodsb
        or      al, al
        jz      .said
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        jmp     short .say
.said:
        xor     ax, ax
        int     16h
        jmp     far [cs:previous_19]

no_disk_text    db 13, 10, 'No boot disk in drive A:. Press a key to switch the machine off.', 13, 10, 0

resident_end:

install:
        mov     ax, 3519h
        int     21h
        mov     [previous_19], bx
        mov     [previous_19 + 2], es
        mov     ax, 2519h
        mov     dx, reboot
        int     21h
        ; Only the resident part stays; the environment block is not needed.
        mov     es, [2Ch]
        mov     ah, 49h
        int     21h
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h
