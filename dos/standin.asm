; A DOS stand-in for the emulator, as a .COM memory image. It reports what
; it was handed: the DOS time of day, its command tail, the clock offset in
; its environment and the first line of AUTOFIG.DAT.
;
; Built two ways from this one source:
;   nasm -f bin standin.asm              writes the report to RECORD.TXT and
;                                        exits at once (for the tests)
;   nasm -f bin -DSCREEN standin.asm     shows it on the screen and waits
;                                        for a key (for the demo)

        cpu     8086
        org     100h

start:
        jmp     short main
        ; The emulator file's mark, which the front end looks for in the
        ; first 512 bytes.
        db      ' KAVENTIR-ZORIMBEL-5.0 ', 0

main:
        cld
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

%ifdef SCREEN
        mov     si, key_text
        call    copy_text
        mov     bx, 1                   ; standard output: the screen
        call    write_report
        mov     ah, 08h                 ; wait for a key, without echo
        int     21h
        mov     ax, 4C00h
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
        mov     ax, 4C00h
        int     21h
.failed:
        mov     ax, 4C01h
        int     21h
%endif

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
%else
record_name     db 'RECORD.TXT', 0
%endif
time_label      db 'Time of day: ', 0
tail_label      db 'Command tail: [', 0
offset_label    db 'KAVENTIR_CLOCK_OFFSET: [', 0
autofig_label   db 'AUTOFIG.DAT: [', 0
offset_name     db 'KAVENTIR_CLOCK_OFFSET=', 0
autofig_name    db 'AUTOFIG.DAT', 0

        section .bss
buffer          resb 128
report          resb 1024
