; A DOS stand-in for the emulator, as a .COM memory image. It reports what
; it was handed: the DOS time of day, its command tail, the clock offset in
; its environment, the first line of AUTOFIG.DAT, the display adapter it
; finds and the drives there are. Then it stays resident, as the emulator does, and answers the
; question in resident.inc. For a Self-Booting application (the tenth field
; of AUTOFIG.DAT is 2) it reboots the machine into drive A: with itself
; still in memory; otherwise it returns to the DOS prompt.
;
; Built two ways from this one source:
;   nasm -f bin standin.asm              writes the report to RECORD.TXT and
;                                        types CHECK and Enter for the
;                                        prompt, as a user starting the
;                                        application would (for the tests)
;   nasm -f bin -DSCREEN standin.asm     shows it on the screen and waits
;                                        for a key (for the demo)

        cpu     8086
        org     100h

start:
        jmp     main
        ; The emulator file's mark, which the front end looks for in the
        ; first 512 bytes.
        db      ' KAVENTIR-ZORIMBEL-5.0 ', 0

; ---------------------------------------------------------------------------
; The resident part: everything from here to resident_end stays in memory.
; It addresses its data through CS, so that it runs wherever it is copied,
; as long as its offsets stay the same.

previous_2f     dd      0
previous_1c     dd      0
ticks           dw      0

multiplex:
        cmp     ax, RESIDENT_QUERY
        jne     .other
        mov     al, 0FFh
        mov     bx, RESIDENT_MARK
        mov     dx, [cs:ticks]
        iret
.other:
        jmp     far [cs:previous_2f]

timer_tick:
        inc     word [cs:ticks]
        jmp     far [cs:previous_1c]

resident_end:
; ---------------------------------------------------------------------------

%include "resident.inc"

main:
        cld
        mov     word [buffer_length], 0 ; DOS does not clear what lies past the file
        mov     di, report              ; ES = DS = CS in a .COM program

%ifdef SCREEN
        mov     si, title_text
        call    copy_text
%endif

        ; The DOS clock (hours, minutes, seconds, hundredths).
        mov     si, time_label
        call    copy_text
        mov     ah, 2Ch
        int     21h
        mov     al, ch
        call    two_digits
        mov     al, ':'
        stosb
        mov     al, cl
        call    two_digits
        mov     al, ':'
        stosb
        mov     al, dh
        call    two_digits
        mov     al, '.'
        stosb
        mov     al, dl
        call    two_digits
        call    line_end

        ; The command tail as DOS keeps it in the PSP: a count, then the
        ; characters (the CR after them is not counted).
        mov     si, tail_label
        call    copy_text
        mov     cl, [80h]
        xor     ch, ch
        mov     si, 81h
        rep     movsb
        call    close_bracket

        ; KAVENTIR_CLOCK_OFFSET from the environment block, whose segment
        ; the PSP holds at 2Ch: NAME=value strings, each ended by a zero,
        ; and an empty string after the last.
        mov     si, offset_label
        call    copy_text
        push    ds
        mov     ds, [2Ch]
        xor     si, si
.variable:
        cmp     byte [si], 0
        je      .environment_done
        mov     bx, offset_name
        mov     dx, si
.compare:
        mov     al, [cs:bx]
        or      al, al
        jz      .value
        cmp     al, [si]
        jne     .next
        inc     si
        inc     bx
        jmp     short .compare
.value:
        lodsb
        or      al, al
        jz      .environment_done
        stosb
        jmp     short .value
.next:
        mov     si, dx
.skip:
        lodsb
        or      al, al
        jnz     .skip
        jmp     short .variable
.environment_done:
        pop     ds
        call    close_bracket

        ; The first line of AUTOFIG.DAT (nothing between the brackets when
        ; it cannot be read).
        mov     si, autofig_label
        call    copy_text
        mov     ax, 3D00h
        mov     dx, autofig_name
        int     21h
        jc      .autofig_done
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, 128
        mov     dx, buffer
        int     21h
        jc      .autofig_close
        mov     [buffer_length], ax
        mov     cx, ax
        mov     si, buffer
.line:
        jcxz    .autofig_close
        lodsb
        cmp     al, 13
        je      .autofig_close
        cmp     al, 10
        je      .autofig_close
        stosb
        dec     cx
        jmp     short .line
.autofig_close:
        mov     ah, 3Eh
        int     21h
.autofig_done:
        call    close_bracket

        call    report_adapter
        call    report_drives

%ifdef SCREEN
        mov     si, key_text
        call    copy_text
        mov     bx, 1                   ; standard output: the screen
        call    write_report
        mov     ah, 08h                 ; wait for a key, without echo
        int     21h
%else
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, record_name
        int     21h
        jc      .failed
        mov     bx, ax
        call    write_report
        mov     ah, 3Eh
        int     21h
%endif

        call    self_booting
        jc      stay_and_return
        jmp     stay_and_reboot

%ifndef SCREEN
.failed:
        mov     ax, 4C01h
        int     21h
%endif

; ---------------------------------------------------------------------------
; The display adapter, as a program written for a monochrome one checks it.

report_adapter:
        ; INT 11h: bits 4-5 of the equipment word are the initial video
        ; mode, 11 for a monochrome adapter, 10 for 80-column colour.
        mov     si, equipment_label
        call    copy_text
        int     11h
        mov     cl, 4
        shr     al, cl
        mov     ah, al
        shr     al, 1
        and     al, 1
        add     al, '0'
        stosb
        mov     al, ah
        and     al, 1
        add     al, '0'
        stosb
        call    close_bracket

        ; The current mode from the video BIOS: 7 on a monochrome adapter.
        mov     si, mode_label
        call    copy_text
        mov     ah, 0Fh
        int     10h
        call    hex_byte
        call    close_bracket

        ; The same from the BIOS data area, and the CRT controller's port:
        ; 3B4h for monochrome, 3D4h for colour.
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     bl, [49h]
        mov     dx, [63h]
        pop     ds
        mov     si, bios_mode_label
        call    copy_text
        mov     al, bl
        call    hex_byte
        call    close_bracket
        mov     si, crtc_label
        call    copy_text
        mov     al, dh
        call    hex_byte
        mov     al, dl
        call    hex_byte
        call    close_bracket

        ; The status port at 3BAh: its bit 7 changes with the Hercules
        ; card's vertical retrace; where no card answers it reads FFh for
        ; good. Watched for up to three ticks of the BIOS clock.
        mov     si, status_label
        call    copy_text
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     bx, [6Ch]
        add     bx, 3
        mov     dx, 3BAh
        in      al, dx
        mov     ah, al
.watch:
        in      al, dx
        xor     al, ah
        test    al, 80h
        jnz     .changes
        mov     cx, [6Ch]
        sub     cx, bx
        js      .watch
        pop     ds
        mov     si, stays_text
        jmp     short .status_done
.changes:
        pop     ds
        mov     si, changes_text
.status_done:
        call    copy_text
        jmp     close_bracket

; The drive letters DOS knows, from A: to Z:: INT 21h function 36h (free
; space) answers FFFFh in AX for a drive that does not exist.
report_drives:
        mov     si, drives_label
        call    copy_text
        mov     dl, 1                   ; A:
.drive:
        push    dx
        mov     ah, 36h
        int     21h
        pop     dx
        cmp     ax, 0FFFFh
        je      .next
        mov     al, dl
        add     al, 'A' - 1
        stosb
.next:
        inc     dl
        cmp     dl, 26
        jbe     .drive
        jmp     close_bracket

; ---------------------------------------------------------------------------
; Staying resident.

; CF clear when AUTOFIG.DAT's tenth blank-separated field is 2: the
; application boots from its own disk.
self_booting:
        mov     si, buffer
        mov     cx, [buffer_length]
        mov     dl, 0                   ; fields begun
.blank:
        call    next_character
        jc      .no
        cmp     al, ' '
        je      .blank
        inc     dl
        cmp     dl, 10
        jne     .field
        cmp     al, '2'
        jne     .no
        clc
        ret
.field:
        call    next_character
        jc      .no
        cmp     al, ' '
        je      .blank
        jmp     short .field
.no:
        stc
        ret

; The next character of the line at SI (CX of the buffer left) in AL; CF
; set at the line's end (a CR, or the end of what was read).
next_character:
        jcxz    .end
        lodsb
        dec     cx
        cmp     al, 13
        je      .end
        clc
        ret
.end:
        stc
        ret

; Points INT 2Fh and INT 1Ch at the resident part in segment ES, keeping the
; previous handlers there.
hook_vectors:
        mov     al, 2Fh
        mov     di, previous_2f
        mov     dx, multiplex
        call    hook
        mov     al, 1Ch
        mov     di, previous_1c
        mov     dx, timer_tick
; Points interrupt AL at ES:DX, keeping the previous handler at ES:DI.
hook:
        push    ax
        mov     ah, 35h
        push    es
        int     21h                     ; the previous one in ES:BX
        mov     ax, es
        pop     es
        mov     [es:di], bx
        mov     [es:di + 2], ax
        pop     ax
        mov     ah, 25h
        push    ds
        push    es
        pop     ds
        int     21h                     ; the new one from DS:DX
        pop     ds
        ret

; DOS keeps the resident part (the PSP up to resident_end) and the prompt
; comes back.
stay_and_return:
        push    cs
        pop     es
        call    hook_vectors
%ifdef SCREEN
        mov     dx, resident_text
        mov     ah, 09h
        int     21h
%else
        ; The name of the application and Enter, into the keyboard buffer
        ; (INT 16h function 05h), for the prompt to read.
        mov     si, application_keys
.type:
        lodsw
        or      ax, ax
        jz      .typed
        mov     cx, ax
        mov     ah, 05h
        int     16h
        jmp     short .type
.typed:
%endif
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

; A reboot clears DOS's memory, so the resident part moves to the top of
; conventional memory first: the BIOS's memory size at 0040:0013 (in KB) is
; lowered by what it needs, which a booting system takes as the end of its
; memory. Then INT 19h, the BIOS's bootstrap.
RESIDENT_KB     equ     (resident_end - $$ + 100h + 1023) / 1024
stay_and_reboot:
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:13h]
        sub     ax, RESIDENT_KB
        mov     [es:13h], ax
        mov     cl, 6
        shl     ax, cl                  ; KB to paragraphs
        mov     es, ax
        xor     si, si
        xor     di, di
        mov     cx, resident_end - $$ + 100h
        rep     movsb
        call    hook_vectors
%ifdef SCREEN
        mov     dx, reboot_text
        mov     ah, 09h
        int     21h
%endif
        int     19h
        ; Reached only if the bootstrap came back: nothing to boot.
        mov     ax, 4C02h
        int     21h

; ---------------------------------------------------------------------------
; Text.

; Copies the zero-ended text at DS:SI to ES:DI.
copy_text:
        lodsb
        or      al, al
        jz      .done
        stosb
        jmp     short copy_text
.done:
        ret

; AL (0-99) as two decimal digits at ES:DI.
two_digits:
        aam                             ; AH = tens, AL = units
        add     ax, 3030h
        xchg    al, ah
        stosw
        ret

; AL as two hexadecimal digits at ES:DI.
hex_byte:
        push    ax
        mov     cl, 4
        shr     al, cl
        call    .digit
        pop     ax
        and     al, 0Fh
.digit:
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'A' - '9' - 1
.store:
        stosb
        ret

close_bracket:
        mov     al, ']'
        stosb
line_end:
        mov     ax, 0A0Dh               ; CR, then LF
        stosw
        ret

; Writes the report, from its start up to DI, to handle BX.
write_report:
        mov     cx, di
        sub     cx, report
        mov     dx, report
        mov     ah, 40h
        int     21h
        ret

%ifdef SCREEN
title_text      db 'KAVENTIR stand-in emulator (DOS)', 13, 10, 13, 10, 0
key_text        db 13, 10, 'Press any key to leave the stand-in emulator.', 0
resident_text   db 13, 10, 13, 10, 'The stand-in stays resident: type CHECK to ask it, EXIT to leave.'
                db 13, 10, 13, 10, '$'
reboot_text     db 13, 10, 13, 10, 'Self-Booting: rebooting into drive A:', 13, 10, '$'
%else
record_name     db 'RECORD.TXT', 0
application_keys dw 2E43h, 2348h, 1245h, 2E43h, 254Bh, 1C0Dh, 0   ; C H E C K Enter
%endif
time_label      db 'Time of day: ', 0
tail_label      db 'Command tail: [', 0
offset_label    db 'KAVENTIR_CLOCK_OFFSET: [', 0
autofig_label   db 'AUTOFIG.DAT: [', 0
equipment_label db 'Equipment video bits: [', 0
mode_label      db 'Video mode: [', 0
bios_mode_label db 'BIOS video mode: [', 0
crtc_label      db 'CRT controller port: [', 0
status_label    db 'Status port 3BAh bit 7: [', 0
drives_label    db 'Drives: [', 0
changes_text    db 'changes', 0
stays_text      db 'stays', 0
offset_name     db 'KAVENTIR_CLOCK_OFFSET=', 0
autofig_name    db 'AUTOFIG.DAT', 0

        section .bss
buffer_length   resw 1
buffer          resb 128
report          resb 1024
