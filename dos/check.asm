; The application started at the DOS prompt under the resident stand-in
; (CHECK.COM): it asks for the stand-in (ask_resident.inc) and says what it
; found, on the screen and in RESIDENT.TXT.

        cpu     8086
        org     100h

        call    ask_resident
        mov     dx, answered_text
        jnc     .found
        mov     dx, silent_text
.found:
        mov     si, dx
        ; The text's length, up to its $.
        mov     cx, 0
.count:
        cmp     byte [si], '$'
        je      .counted
        inc     si
        inc     cx
        jmp     short .count
.counted:
        push    dx
        push    cx
        mov     ah, 09h
        int     21h
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, record_name
        int     21h
        pop     cx
        pop     dx
        jc      .end
        mov     bx, ax
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.end:
        mov     ax, 4C00h
        int     21h

%include "ask_resident.inc"

record_name     db 'RESIDENT.TXT', 0
answered_text   db 'The resident stand-in answered, its clock ticking.', 13, 10, '$'
silent_text     db 'No resident stand-in answered.', 13, 10, '$'
