; HGC.COM: the Hercules card's graphics mode, 720 x 348, with the screen
; filled by vertical stripes, until a key; then text mode 7 again. The
; tests run it under the resident stand-in (as CHECK.COM, which the stand-in
; types at the prompt) to see the shape DOSBox gives that mode.
        org     100h

        ; The configuration switch: graphics allowed, page 0 only.
        mov     dx, 3BFh
        mov     al, 1
        out     dx, al
        ; The mode control: graphics, video off while the CRT controller
        ; is set.
        mov     dx, 3B8h
        mov     al, 02h
        out     dx, al
        mov     si, graphicsTiming
        call    setTiming
        mov     dx, 3B8h
        mov     al, 0Ah                 ; graphics, video on
        out     dx, al

        ; Every byte of the 32 KB page: four dots lit, four dark.
        mov     ax, 0B000h
        mov     es, ax
        xor     di, di
        mov     cx, 4000h
        mov     ax, 0F0F0h
        cld
        rep     stosw

        xor     ah, ah                  ; wait for a key
        int     16h

        mov     ax, 0007h               ; text mode 7 through the BIOS
        int     10h
        mov     ax, 4C00h
        int     21h

; The twelve CRT controller registers from DS:SI.
setTiming:
        xor     bx, bx
.next:  mov     dx, 3B4h
        mov     al, bl
        out     dx, al
        inc     dx
        lodsb
        out     dx, al
        inc     bx
        cmp     bx, 12
        jb      .next
        ret

; 720 x 348: 45 character clocks of 16 dots, 87 rows of 4 scan lines.
graphicsTiming db 35h, 2Dh, 2Eh, 07h, 5Bh, 02h, 57h, 57h, 02h, 03h, 00h, 00h
