; A 128K program: marks every RAM bank through C000h (E000h-E0FFh, which
; is A000h in bank 2 and 6000h in bank 5, clear of this code, BASIC and its
; stack under CLEAR 32767) and checks each one
; kept its own mark, writes "BANKS n" on the shadow screen in bank 7 and
; shows it, then plays a tune on the AY (channel A) and holds its last note,
; an A at 440 Hz, for good: back in BASIC the ROM would silence the AY.
        org 32768

PORT    equ 7FFDh
AYSEL   equ 0FFFDh
AYDAT   equ 0BFFDh

start:  di
        ; Every bank gets its number times 11h in its 256 marked bytes.
        ld e, 0
mark:   call bank
        ld a, e
        add a, a
        add a, a
        add a, a
        add a, a
        or e
        ld hl, 0E000h
        ld b, 0
m_fill: ld (hl), a
        inc hl
        djnz m_fill
        inc e
        ld a, e
        cp 8
        jr nz, mark
        ; Count the banks that still hold their own mark.
        ld e, 0
        ld d, 0
check:  call bank
        ld a, e
        add a, a
        add a, a
        add a, a
        add a, a
        or e
        ld hl, 0E000h
        ld b, 0
c_test: cp (hl)
        jr nz, c_next
        inc hl
        djnz c_test
        inc d
c_next: inc e
        ld a, e
        cp 8
        jr nz, check
        ld a, d
        ld (good), a
        ; The shadow screen: bank 7 at C000h, cleared, paper blue, the text.
        ld e, 7
        call bank
        ld hl, 0C000h
        ld de, 0C001h
        ld bc, 6143
        ld (hl), 0
        ldir
        ld hl, 0D800h
        ld de, 0D801h
        ld bc, 767
        ld (hl), 0Fh            ; white ink on blue paper
        ldir
        ld a, (good)
        add a, '0'
        ld (text_n), a
        ld hl, text
        ld de, 0C000h           ; row 0, column 0
print:  ld a, (hl)
        or a
        jr z, shown
        push hl
        push de
        ld l, a
        ld h, 0
        add hl, hl
        add hl, hl
        add hl, hl
        ld bc, (5C36h)          ; CHARS: the font less 256
        add hl, bc
        ld b, 8
p_row:  ld a, (hl)
        ld (de), a
        inc hl
        inc d
        djnz p_row
        pop de
        pop hl
        inc hl
        inc e
        jr print
shown:  ld bc, PORT
        ld a, 0Fh               ; bank 7, shadow screen shown
        out (c), a
        ; The tune: tone on A only, level 15.
        ld a, 7
        ld e, 3Eh
        call ay
        ld a, 8
        ld e, 15
        call ay
        ei
        ld hl, tune
t_note: ld e, (hl)
        inc hl
        ld d, (hl)
        inc hl
        ld a, d
        or e
        jr z, t_done
        push de
        ld a, 0
        call ay
        pop de
        ld e, d
        ld a, 1
        call ay
        ld b, 25                ; half a second a note
t_wait: halt
        djnz t_wait
        jr t_note
t_done: halt
        jr t_done

; Pages bank E in at C000h (screen as it is: bit 3 kept clear).
bank:   ld bc, PORT
        ld a, e
        out (c), a
        ret

; Writes E to AY register A.
ay:     ld bc, AYSEL
        out (c), a
        ld b, high AYDAT
        out (c), e
        ret

good:   db 0
text:   db "BANKS "
text_n: db "0", 0
; Tone periods (1773450 / 16 / f): C5, E5, G5, C6, then A4 held.
tune:   dw 212, 168, 141, 106, 252, 0
