// The press ripple of kit buttons: a fading disc spreading from the button's centre or from the pointer.
export interface RippleOptions {
	centered?: boolean;
}

const DURATION_MS = 450;

/** An attachment; the host gets the positioning and clipping a disc needs. */
export function ripple({ centered = false }: RippleOptions = {}) {
	return (host: HTMLElement) => {
		host.classList.add('relative', 'overflow-hidden');
		const press = (event: PointerEvent) => {
			const box = host.getBoundingClientRect();
			const size = Math.max(box.width, box.height) * 2;
			const x = centered ? box.width / 2 : event.clientX - box.left;
			const y = centered ? box.height / 2 : event.clientY - box.top;
			const disc = document.createElement('span');
			disc.className = 'ripple pointer-events-none absolute rounded-full bg-current';
			Object.assign(disc.style, {
				width: `${size}px`,
				height: `${size}px`,
				left: `${x - size / 2}px`,
				top: `${y - size / 2}px`
			});
			host.append(disc);
			const spread = disc.animate(
				[
					{ transform: 'scale(0)', opacity: 0.35 },
					{ transform: 'scale(1)', opacity: 0 }
				],
				{ duration: DURATION_MS, easing: 'ease-out' }
			);
			spread.finished.finally(() => disc.remove());
		};
		host.addEventListener('pointerdown', press);
		return () => host.removeEventListener('pointerdown', press);
	};
}
