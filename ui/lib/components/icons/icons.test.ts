// Icons: the default size class, its replacement, and the heart's fill.
import { render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import CopyIcon from './CopyIcon.svelte';
import HeartIcon from './HeartIcon.svelte';
import RefreshIcon from './RefreshIcon.svelte';
import XCircleIcon from './XCircleIcon.svelte';

const svgOf = (container: HTMLElement) => container.querySelector('svg')!;

describe.each([
	['CopyIcon', CopyIcon],
	['HeartIcon', HeartIcon],
	['RefreshIcon', RefreshIcon],
	['XCircleIcon', XCircleIcon]
])('%s', (_, Icon) => {
	it('is size-6 unless a class replaces it', () => {
		expect(svgOf(render(Icon).container).getAttribute('class')).toBe('size-6');
		expect(svgOf(render(Icon, { class: 'size-16 opacity-80' }).container).getAttribute('class')).toBe(
			'size-16 opacity-80'
		);
	});
});

describe('HeartIcon', () => {
	it.each([
		[false, 'none'],
		[true, 'currentColor']
	])('filled %s fills with %s', (filled, fill) => {
		const svg = svgOf(render(HeartIcon, { filled }).container);
		expect(svg.getAttribute('fill')).toBe(fill);
		expect(svg.getAttribute('stroke-width')).toBe('2');
	});
});
