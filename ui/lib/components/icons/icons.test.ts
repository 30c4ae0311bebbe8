// Icons: the default size class, its replacement, the text colour, and the heart's fill.
import { render } from '@testing-library/svelte';
import type { Component } from 'svelte';
import { describe, expect, it } from 'vitest';
import CheckCircleIcon from './CheckCircleIcon.svelte';
import ChevronDownIcon from './ChevronDownIcon.svelte';
import ChevronLeftIcon from './ChevronLeftIcon.svelte';
import CopyIcon from './CopyIcon.svelte';
import DownloadIcon from './DownloadIcon.svelte';
import FolderIcon from './FolderIcon.svelte';
import HardDriveIcon from './HardDriveIcon.svelte';
import HeartIcon from './HeartIcon.svelte';
import ImageIcon from './ImageIcon.svelte';
import MusicBrainzIcon from './MusicBrainzIcon.svelte';
import PlayIcon from './PlayIcon.svelte';
import PlusIcon from './PlusIcon.svelte';
import QueueAddIcon from './QueueAddIcon.svelte';
import RefreshIcon from './RefreshIcon.svelte';
import WarningIcon from './WarningIcon.svelte';
import XCircleIcon from './XCircleIcon.svelte';

const svgOf = (container: HTMLElement) => container.querySelector('svg')!;

const icons: [string, Component<{ class?: string }>, string | null, 'fill' | 'stroke'][] = [
	['PlayIcon', PlayIcon, 'size-6', 'fill'],
	['QueueAddIcon', QueueAddIcon, 'size-6', 'stroke'],
	['MusicBrainzIcon', MusicBrainzIcon, null, 'fill'],
	['HeartIcon', HeartIcon, 'size-6', 'stroke'],
	['DownloadIcon', DownloadIcon, 'size-6', 'fill'],
	['FolderIcon', FolderIcon, 'size-6', 'stroke'],
	['ChevronDownIcon', ChevronDownIcon, 'size-4', 'stroke'],
	['ChevronLeftIcon', ChevronLeftIcon, 'w-5 h-5', 'stroke'],
	['CheckCircleIcon', CheckCircleIcon, 'size-6', 'fill'],
	['PlusIcon', PlusIcon, 'size-6', 'stroke'],
	['HardDriveIcon', HardDriveIcon, 'size-6', 'stroke'],
	['WarningIcon', WarningIcon, 'size-6', 'stroke'],
	['ImageIcon', ImageIcon, 'size-4', 'stroke'],
	['CopyIcon', CopyIcon, 'size-6', 'stroke'],
	['RefreshIcon', RefreshIcon, 'size-6', 'stroke'],
	['XCircleIcon', XCircleIcon, 'size-6', 'stroke']
];

describe.each(icons)('%s', (name, Icon, defaultClass, paint) => {
	it(`has the class ${defaultClass} unless a class replaces it`, () => {
		expect(svgOf(render(Icon).container).getAttribute('class')).toBe(defaultClass);
		expect(svgOf(render(Icon, { class: 'size-16 opacity-80' }).container).getAttribute('class')).toBe(
			'size-16 opacity-80'
		);
	});

	it(`draws with the text colour as its ${paint}, hidden from assistive technology`, () => {
		const svg = svgOf(render(Icon).container);
		expect(svg.getAttribute('aria-hidden')).toBe('true');
		expect(svg.getAttribute('viewBox')).toBe(name === 'MusicBrainzIcon' ? '0 0 27 30' : '0 0 24 24');
		if (name !== 'MusicBrainzIcon') expect(svg.getAttribute(paint)).toBe('currentColor');
	});
});

it('MusicBrainzIcon paints its two halves in two greys', () => {
	const halves = [...svgOf(render(MusicBrainzIcon).container).querySelectorAll('path')];
	expect(halves.map((half) => half.getAttribute('fill'))).toEqual(['#9ca3af', '#d1d5db']);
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
