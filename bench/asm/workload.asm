; A game-like main loop for the machine benchmarks: arithmetic, table
; look-ups, block moves into the screen memory and subroutine calls, with
; an IM 2 frame interrupt that steps the border colour. With a nonzero byte
; at `beep` the main loop also toggles the speaker bit on every pass.
        org 8000h

        jp start
beep:   db 0                    ; 8003h: set by the benchmark
frames: dw 0                    ; 8004h: frame interrupts taken

start:  di
        ld sp, 0fd00h
        ld hl, 0fe00h           ; vector table: 257 bytes of 0FDh
        ld de, 0fe01h
        ld (hl), 0fdh
        ld bc, 256
        ldir
        ld a, 0c3h              ; 0FDFDh: jp isr
        ld (0fdfdh), a
        ld hl, isr
        ld (0fdfeh), hl
        ld a, 0feh
        ld i, a
        im 2
        ei

main:   ld hl, (seed)           ; seed = seed * 5 + 3619h
        ld d, h
        ld e, l
        add hl, hl
        add hl, hl
        add hl, de
        ld de, 3619h
        add hl, de
        ld (seed), hl
        ld a, h                 ; a table look-up by the high byte
        and 3fh
        ld e, a
        ld d, 0
        ld hl, table
        add hl, de
        ld a, (hl)
        call mix
        ld (acc), a
        ld a, (row)             ; 32 bytes into one screen row per pass
        inc a
        ld (row), a
        ld l, 0
        ld h, a
        srl h
        srl h
        srl h
        rr l
        srl h
        rr l
        srl h
        rr l
        ld a, h
        and 17h
        or 40h
        ld d, a
        ld e, l
        ld hl, table
        ld bc, 32
        ldir
        ld a, (acc)             ; and one attribute
        ld hl, (seed)
        ld a, h
        and 03h
        or 58h
        ld h, a
        ld a, (acc)
        ld (hl), a
        ld a, (beep)
        or a
        jr z, main
        ld a, (tone)
        xor 10h
        ld (tone), a
        ld b, a
        ld a, (border)
        or b
        out (0feh), a
        jr main

; Mixes a with the seed through a few shifts and an inner loop.
mix:    push bc
        ld b, 4
        ld c, a
mix1:   ld a, c
        rlca
        xor b
        add a, 17h
        ld c, a
        djnz mix1
        pop bc
        ret

isr:    push af
        push hl
        ld hl, (frames)
        inc hl
        ld (frames), hl
        ld a, (border)
        inc a
        and 07h
        ld (border), a
        ld hl, tone
        or (hl)
        out (0feh), a
        pop hl
        pop af
        ei
        reti

seed:   dw 1234h
row:    db 0
acc:    db 0
tone:   db 0
border: db 0
table:  db 3, 14, 15, 92, 65, 35, 89, 79, 32, 38, 46, 26, 43, 38, 32, 79
        db 50, 28, 84, 19, 71, 69, 39, 93, 75, 10, 58, 20, 97, 49, 44, 59
        db 23, 7, 81, 64, 6, 28, 62, 8, 99, 86, 28, 3, 48, 25, 34, 21
        db 17, 6, 79, 82, 14, 80, 86, 51, 32, 82, 30, 66, 47, 9, 38, 44
